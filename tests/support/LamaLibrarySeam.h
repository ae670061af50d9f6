#pragma once

#include <QString>

#include <optional>

namespace LamaLibrary {

// Only while no other thread uses the library: the next call opens `path`
// instead of the build's place (none goes back to it), forgetting the
// outcome of earlier tries. What a call already holds of an earlier outcome
// stays valid: outcomes are never freed.
void openForTests(std::optional<QString> path);

} // namespace LamaLibrary
