// The ABI headers as a host written in C includes them.
#include "AbiLayoutFromC.h"

#include <lumor/DialogControls.h>
#include <lumor/HostRequests.h>
#include <lumor/ModuleRecord.h>
#include <lumor/SettingsFile.h>

AbiLayout AbiLayoutFromC(void)
{
    const char* const keys[] = LUMOR_SETTING_KEYS;
    AbiLayout layout = {
        sizeof(PluginHeader),
        offsetof(PluginHeader, getModule),
        sizeof(ModuleRecord),
        offsetof(ModuleRecord, spectrumData),
        offsetof(ModuleRecord, config),
        offsetof(ModuleRecord, userData),
        sizeof(EmbedRecord),
        offsetof(EmbedRecord, frameRect),
        offsetof(EmbedRecord, hostArea),
        kRequestFrameFunction,
        sizeof keys / sizeof keys[0],
        UsableOutputSize(kMaxOutputSize + 1, kDefaultScreenX),
    };
    return layout;
}
