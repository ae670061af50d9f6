# Runs inside CPack after the files are staged: Debian wants manual pages and
# the changelog compressed with gzip -9n (no name or time stamp inside, so the
# package is the same on every build).
file(GLOB_RECURSE staged_docs
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*"
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
foreach(doc IN LISTS staged_docs)
    if(NOT IS_DIRECTORY "${doc}" AND NOT doc MATCHES "\\.gz$")
        execute_process(COMMAND gzip -9nf "${doc}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
