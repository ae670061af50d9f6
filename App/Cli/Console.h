#pragma once

#include <QString>

#include <cstdio>

// What kestro-erase's files share to speak to their user.
namespace Console {

// `text` on `stream` at once, in the locale's encoding.
void put(std::FILE* stream, const QString& text);

// The system's words for an errno value.
QString systemError(int number);

// A file name as a line shows it: as it is, or where it holds a control
// character (a newline would split the line) quoted as the shell's $'…',
// which pastes back as the same name.
QString name(const QString& path);

} // namespace Console
