// The commands of main.cpp's table. Each reads its own options through `call`, which
// also reads --help and --plugin, and returns the process exit code.
#pragma once

namespace lumor {

class Invocation;

int Play(Invocation& call);
int Capture(Invocation& call);
int Devices(Invocation& call);
int Render(Invocation& call);
int Plan(Invocation& call);
int Join(Invocation& call);
int Demo(Invocation& call);
int Config(Invocation& call);
int Bench(Invocation& call);
int Headless(Invocation& call);

extern const char* const kPlayHelp;
extern const char* const kCaptureHelp;
extern const char* const kDevicesHelp;
extern const char* const kRenderHelp;
extern const char* const kPlanHelp;
extern const char* const kJoinHelp;
extern const char* const kDemoHelp;
extern const char* const kConfigHelp;
extern const char* const kBenchHelp;
extern const char* const kHeadlessHelp;

}  // namespace lumor
