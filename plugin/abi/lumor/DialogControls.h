// The settings dialog's controls a host may move as a user would (lw::SetDialogScript):
// the two whose values a running visualization takes at once. Everything else the dialog
// sets is read at the plug-in's next start, from its settings file.
#pragma once

#define LUMOR_CONTROL_CAM_SPEED 1009
#define LUMOR_CONTROL_CAM_FOLLOW_MUSIC 1019
