// The few calls of libsystemd's bus client that the desktop module makes, resolved at run
// time: lumor needs no libsystemd to start, and a machine without one just has no media
// controls. Only the files of host/desktop/ include this header.
#pragma once

#ifdef LUMOR_HAVE_SDBUS

#include <systemd/sd-bus.h>

#define LUMOR_SD_BUS_FUNCTIONS(X)                                                                  \
    X(sd_bus_open_user)                                                                            \
    X(sd_bus_close_unref)                                                                          \
    X(sd_bus_get_fd)                                                                               \
    X(sd_bus_get_events)                                                                           \
    X(sd_bus_get_timeout)                                                                          \
    X(sd_bus_process)                                                                              \
    X(sd_bus_add_object_vtable)                                                                    \
    X(sd_bus_call_method_async)                                                                    \
    X(sd_bus_match_signal_async)                                                                   \
    X(sd_bus_emit_properties_changed_strv)                                                         \
    X(sd_bus_emit_signal)                                                                          \
    X(sd_bus_reply_method_return)                                                                  \
    X(sd_bus_error_set)                                                                            \
    X(sd_bus_message_get_error)                                                                    \
    X(sd_bus_message_get_sender)                                                                   \
    X(sd_bus_message_get_bus)                                                                      \
    X(sd_bus_message_append)                                                                       \
    X(sd_bus_message_open_container)                                                               \
    X(sd_bus_message_close_container)                                                              \
    X(sd_bus_message_read)                                                                         \
    X(sd_bus_message_read_basic)                                                                   \
    X(sd_bus_message_enter_container)                                                              \
    X(sd_bus_message_exit_container)                                                               \
    X(sd_bus_message_peek_type)                                                                    \
    X(sd_bus_message_skip)

namespace lumor {

struct SdBusApi {
#define LUMOR_SD_BUS_POINTER(name) decltype(&::name) name = nullptr;
    LUMOR_SD_BUS_FUNCTIONS(LUMOR_SD_BUS_POINTER)
#undef LUMOR_SD_BUS_POINTER
    // What a vtable's first entry points at, so the library knows the layout it was built with.
    const unsigned* vtableFormat = nullptr;
};

// Loaded once and kept; null when libsystemd.so.0 is missing or lacks a call.
const SdBusApi* LoadSdBus();

}  // namespace lumor

#endif
