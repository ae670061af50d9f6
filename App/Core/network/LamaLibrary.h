#pragma once

// Where and when the network library (kestro_lama, the only part of Kestro
// that links libtorch) is opened. Lama.h's functions open it at their first
// call, on the calling thread (in the editor, NetworkThread's), and reach it
// through its table (LamaFunctions.h). Its place is fixed by the build: the
// library built beside a program of the build tree, the installed one
// (KESTRO_LAMA_INSTALLED, under the library folder's kestro/) for an
// installed program. A library that cannot be opened, or is of another
// build, makes every call throw a LamaError that says why.
//
// Threads: every function may be called from any thread.

#include <QString>

#include <optional>

namespace LamaLibrary {

// Opens the library if no call has tried yet; returns why it could not be
// opened ("The inpainting code could not be loaded: …"), or none once open.
// Waits while opening is held back (below).
std::optional<QString> problem();

// Whether the library is open (without trying to open it).
bool isOpen();

// Why the library could not be opened, once a call has tried; none before
// that and once it is open. Never waits and never opens it, so the GUI
// thread may ask.
std::optional<QString> knownProblem();

// The editor holds opening back from before its window exists until its
// first frame is shown: opening maps libtorch and what it brings, about half
// a second of work that would otherwise compete with the window's, and the
// dynamic linker's lock, which the window's own plugins wait for. A call
// that needs the library meanwhile waits. Off until held.
void holdBack();
void release();

} // namespace LamaLibrary
