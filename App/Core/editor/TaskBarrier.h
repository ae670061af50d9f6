#pragma once

#include <QString>

#include <exception>

// Where the editor's work off the GUI thread (decoding a photo, exporting,
// an erase job) runs: an exception the work lets out would end the program
// and lose the unsaved photo, so it becomes the work's failure instead.
namespace TaskBarrier {

// Why `exception` (the one being handled) stopped a task, in a few words
// fit for a message: "there isn't enough memory", the exception's own text,
// or an unexpected error.
QString reasonOf(std::exception_ptr exception);

// Runs `task`; any exception it lets out gives `failure(reason)` instead.
template <typename Task, typename Failure> auto run(Task&& task, Failure&& failure) -> decltype(task())
{
    try {
        return task();
    } catch (...) {
        return failure(reasonOf(std::current_exception()));
    }
}

} // namespace TaskBarrier
