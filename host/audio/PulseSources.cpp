/*
 * Asks a PulseAudio server for its capture sources through a library loaded at run time. List gets
 * the function table from LoadPulse, connects a context, and turns a private main loop by hand
 * until the listing ends, something fails or the time is up. The server's answers arrive in
 * OnSource, which runs inside the loop's dispatch and fills the Listing on List's stack. Without
 * the headers at build time, List gives an empty result.
 */
#include "host/audio/PulseSources.h"

#ifdef LUMOR_HAVE_PULSE

#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <chrono>
#include <type_traits>

namespace lumor {
namespace {

// The few calls the listing makes, resolved when a listing is asked for: lumor needs no
// libpulse to start, and a machine without one just has no server names.
struct PulseApi {
    decltype(&pa_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_mainloop_get_api) mainloopGetApi = nullptr;
    decltype(&pa_mainloop_prepare) mainloopPrepare = nullptr;
    decltype(&pa_mainloop_poll) mainloopPoll = nullptr;
    decltype(&pa_mainloop_dispatch) mainloopDispatch = nullptr;
    decltype(&pa_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_connect) contextConnect = nullptr;
    decltype(&pa_context_get_state) contextGetState = nullptr;
    decltype(&pa_context_get_source_info_list) contextGetSourceInfoList = nullptr;
    decltype(&pa_context_disconnect) contextDisconnect = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_operation_cancel) operationCancel = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;
};

// Loaded once and kept: SDL may hold the same library, and nothing here needs it gone.
const PulseApi* LoadPulse()
{
    // The static initializer runs once, so a failed load is remembered too and later calls return
    // null without trying again.
    static const PulseApi* const api = []() -> const PulseApi* {
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        // Static, because the returned pointer must outlive this lambda.
        static PulseApi loaded;
        bool complete = true;
        auto bind = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            // One missing symbol clears this for good, so callers get either a full table or null
            // and need not check single entries.
            complete = complete && function;
        };
        bind(loaded.mainloopNew, "pa_mainloop_new");
        bind(loaded.mainloopGetApi, "pa_mainloop_get_api");
        bind(loaded.mainloopPrepare, "pa_mainloop_prepare");
        bind(loaded.mainloopPoll, "pa_mainloop_poll");
        bind(loaded.mainloopDispatch, "pa_mainloop_dispatch");
        bind(loaded.mainloopFree, "pa_mainloop_free");
        bind(loaded.contextNew, "pa_context_new");
        bind(loaded.contextConnect, "pa_context_connect");
        bind(loaded.contextGetState, "pa_context_get_state");
        bind(loaded.contextGetSourceInfoList, "pa_context_get_source_info_list");
        bind(loaded.contextDisconnect, "pa_context_disconnect");
        bind(loaded.contextUnref, "pa_context_unref");
        bind(loaded.operationCancel, "pa_operation_cancel");
        bind(loaded.operationUnref, "pa_operation_unref");
        if (!complete) {
            dlclose(library);
            return nullptr;
        }
        return &loaded;
    }();
    return api;
}

struct Listing {
    std::vector<PulseSources::Source> sources;
    bool done = false;
    bool failed = false;
};

// Called once per source with last at 0, then once more with no source: positive at the end of the
// list, negative on failure.
void OnSource(pa_context*, const pa_source_info* info, int last, void* user)
{
    Listing& listing = *static_cast<Listing*>(user);
    if (last != 0) {
        listing.done = true;
        listing.failed = last < 0;
        return;
    }
    // The names are copied because the library's info is only valid during this callback. A
    // missing description becomes an empty string.
    if (info && info->name)
        listing.sources.push_back({info->name, info->description ? info->description : ""});
}

}  // namespace

std::vector<PulseSources::Source> PulseSources::List(int timeoutMs)
{
    const PulseApi* pa = LoadPulse();
    if (!pa)
        return {};
    pa_mainloop* loop = pa->mainloopNew();
    if (!loop)
        return {};
    Listing listing;
    pa_operation* operation = nullptr;
    pa_context* context = pa->contextNew(pa->mainloopGetApi(loop), "lumor");
    if (context && pa->contextConnect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!listing.done) {
            const pa_context_state_t state = pa->contextGetState(context);
            // The states on the way to ready count as good, so the loop keeps turning while
            // connecting and leaves only on failure or termination.
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            // The null check on operation sends the request a single time, though the ready state
            // is seen on every later turn.
            if (state == PA_CONTEXT_READY && !operation) {
                operation = pa->contextGetSourceInfoList(context, &OnSource, &listing);
                if (!operation)
                    break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            // Leaving here also keeps a negative timeout from reaching prepare, which would take
            // it as wait without limit. With 2000 ms, the first wait is at most 2,000,000
            // microseconds.
            if (left.count() <= 0)
                break;
            if (pa->mainloopPrepare(loop, static_cast<int>(left.count())) < 0 ||
                pa->mainloopPoll(loop) < 0 || pa->mainloopDispatch(loop) < 0)
                break;
        }
    }
    if (operation) {
        // An unfinished request still points at the local listing, so it is cancelled before that
        // goes out of scope.
        if (!listing.done)
            pa->operationCancel(operation);
        pa->operationUnref(operation);
    }
    if (context) {
        // The context runs on the loop's API, so it is released before the loop is freed.
        pa->contextDisconnect(context);
        pa->contextUnref(context);
    }
    pa->mainloopFree(loop);
    // Sources gathered before a timeout or failure are dropped: the caller gets the full list or
    // none.
    if (!listing.done || listing.failed)
        return {};
    return std::move(listing.sources);
}

}  // namespace lumor

#else  // built without libpulse's headers: no server names to offer

namespace lumor {

std::vector<PulseSources::Source> PulseSources::List(int)
{
    return {};
}

}  // namespace lumor

#endif
