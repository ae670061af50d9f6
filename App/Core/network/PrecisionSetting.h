#pragma once

#include "network/Lama.h"

#include <optional>

// The user's choice of full-precision erasing, kept in the settings file the
// editor and kestro-erase share. Any thread.
namespace PrecisionSetting {

// The saved choice; none when it was never made.
std::optional<bool> savedFullPrecision();
void saveFullPrecision(bool fullPrecision);

// The precision the saved choice gives on this CPU.
LamaPrecision savedPrecision();

} // namespace PrecisionSetting
