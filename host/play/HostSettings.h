// The host's own settings, kept apart from the plug-in's file: lumor.ini in the per-user
// settings folder ($XDG_CONFIG_HOME/lumor/, else ~/.config/lumor/).
#pragma once

#include "host/app/FrameSize.h"
#include "host/plugin/WindowPlacement.h"

#include <optional>
#include <string>

namespace lumor {

// The file's path; empty when no per-user folder can be named.
std::string HostSettingsPath();

// The player's volume, 0..100; `fallback` when the file or the key is missing.
int LoadVolume(int fallback);
// Keeps the volume for the next run; false with one line when it cannot be written.
bool SaveVolume(int percent, std::string& error);

// Where the player's window stood when it last closed; nothing when the file holds no
// whole and sane place. Whether it is still on a screen is for the caller to see.
std::optional<WindowPlace> LoadWindowPlace();
// Keeps the window's place for the next run; false with one line when it cannot be written.
bool SaveWindowPlace(const WindowPlace& place, std::string& error);
// The sensitivity in dB, within its bounds; 0 when the file or the key is missing or
// holds no number.
double LoadGain();
// Keeps the sensitivity for the next run; false with one line when it cannot be written.
bool SaveGain(double db, std::string& error);

// How far play workers held the sound back when the last run with `workers` of them at
// `size` ended, in seconds: where the next such run starts, since what they take depends
// on the machine. Nothing when the file holds no sane value.
std::optional<double> LoadHoldBack(FrameSize size, int workers);
// Keeps it for the next run; false with one line when it cannot be written.
bool SaveHoldBack(FrameSize size, int workers, double seconds, std::string& error);

// True at the first start: the file does not exist yet. It is then made, holding the
// volume the run starts with, so the next start is not the first. False when no per-user
// folder can be named, since a start that cannot be remembered would be first every time.
bool TakeFirstStart();

}  // namespace lumor
