#include "LumorVis.h"

#include "FrameAudio.h"
#include "RenderThread.h"

#include "host/plugin/PrivatePlugin.h"
#include "host/render/RenderSession.h"
#include "host/media/FfmpegLibraries.h"
#include "host/screen/OverlayPanels.h"

#include <lumor/SettingsFile.h>

#include <SDL.h>
#include <gst/video/video.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace {

using lumor::FrameAudio;
using lumor::FrameRate;
using lumor::FrameSize;
using lumor::RenderSession;
using lumor::RenderThread;

constexpr int kDefaultFps = 60;

// The plug-in's eight settings that a pipeline may set, with the ranges of its dialog.
struct SettingProperty {
    const char* name;
    const char* key;
    const char* blurb;
    int min;
    int max;
    int fallback;  // the plug-in's own default
};
constexpr int kShapeSetting = 0;
constexpr SettingProperty kSettings[] = {
    {"shape", LUMOR_KEY_OBJ_TYPE, "The objects of the field", 0, kObjectTypeCount - 1,
     kDefaultObjType},
    {"time-res", LUMOR_KEY_TIME_RES, "Frequency bands across the field", kMinFieldResolution,
     kMaxFieldResolution, kDefaultTimeRes},
    {"spect-res", LUMOR_KEY_SPECT_RES, "Time rows into the past", kMinFieldResolution,
     kMaxFieldResolution, kDefaultSpectRes},
    {"cam-speed", LUMOR_KEY_CAM_SPEED, "Camera speed", kMinCameraSetting, kMaxCameraSetting,
     kDefaultCamSpeed},
    {"cam-follow-music", LUMOR_KEY_CAM_FOLLOW_MUSIC,
     "How much of the camera's speed follows the loudness", kMinCameraSetting, kMaxCameraSetting,
     kDefaultCamFollowMusic},
};
constexpr int kSettingCount = static_cast<int>(sizeof kSettings / sizeof kSettings[0]);

enum {
    kPropFirstSetting = 1,
    kPropSeed = kPropFirstSetting + kSettingCount,
    kPropPlugin,
    kPropOverlayText,
};

// What the element holds beyond its GObject: plain C++, made in init, gone in finalize.
struct State {
    // Properties, under the object lock; read when the plug-in starts.
    int values[kSettingCount] = {};
    bool given[kSettingCount] = {};
    guint seed = 0;
    std::string plugin;  // empty: the default search
    std::string overlayText;

    // The base class's handlers, which ours wrap.
    GstPadChainFunction baseChain = nullptr;
    GstPadEventFunction baseEvent = nullptr;

    // The streaming thread's. The clock counts frames from the plug-in's start; a new
    // stretch of audio (a seek, a gap) starts a new frame grid further on.
    std::unique_ptr<FrameAudio> audio;
    int rate = 0;
    FrameRate fps{kDefaultFps};
    GstClockTime origin = 0;  // the time of the grid's first sample
    bool needOrigin = true;
    int64_t frameBase = 0;  // clock frames before the grid's first
    int64_t frame = 0;      // the frame the base class draws now
    bool failed = false;    // drawing it failed; the error is posted
    uint8_t spectrum[kSpectrumBands] = {};
    uint8_t following[kSpectrumBands] = {};  // the next frame's
    std::vector<float> samples;

    // The plug-in, used on the render thread only.
    RenderSession session;
    FrameSize size;       // what it draws at
    FrameSize preferred;  // the size in the user's settings, offered downstream first
    uint32_t clockStart = RenderSession::kClockStart;
    // The frame drawn ahead, after the last one was handed on, or -1; and what failed then.
    int64_t ahead = -1;
    std::string aheadError;
    std::vector<uint8_t> rgba;
};

}  // namespace

struct _GstLumorVis {
    GstAudioVisualizer parent;
    State* state;
};

G_DEFINE_TYPE(GstLumorVis, gst_lumor_vis, GST_TYPE_AUDIO_VISUALIZER)

namespace {

GST_DEBUG_CATEGORY_STATIC(lumor_vis_debug);
#define GST_CAT_DEFAULT lumor_vis_debug

// The plug-in and the platforms' switches are the process's: one element draws at a time.
std::mutex g_ownerMutex;
GstLumorVis* g_owner = nullptr;

GstStaticPadTemplate g_sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) F32LE, "
                                            "rate = (int) [ 8000, 384000 ], channels = (int) 2, "
                                            "layout = (string) interleaved"));
// RGBA is what the readback gives; its alpha is opaque, so RGBx is the same bytes. The
// plug-in draws no frame larger than its largest output size.
GstPadTemplate* SourceTemplate()
{
    const std::string largest = std::to_string(kMaxOutputSize);
    const std::string text = "video/x-raw, format = (string) { RGBA, RGBx }, "
                             "width = (int) [ 16, " +
                             largest + " ], height = (int) [ 16, " + largest +
                             " ], framerate = (fraction) [ 1/1, 240/1 ]";
    GstCaps* caps = gst_caps_from_string(text.c_str());
    GstPadTemplate* pad = gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps);
    gst_caps_unref(caps);
    return pad;
}

GType ShapeType()
{
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue shapes[] = {
            {0, "Sphere", "sphere"},
            {1, "Dense Sphere", "dense-sphere"},
            {2, "Chamfer Plane", "chamfer-plane"},
            {3, "Chamfer Box", "chamfer-box"},
            {4, "Chamfer City", "chamfer-city"},
            {5, "Plane", "plane"},
            {6, "Box", "box"},
            {7, "City", "city"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstLumorVisShape", shapes));
    }
    return type;
}

State& StateOf(gpointer object)
{
    return *GST_LUMOR_VIS(object)->state;
}

// The plug-in beside this module (a build folder holds both), then where the install puts
// it from here: the search `lumor` makes beside itself.
std::string DefaultPluginPath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DefaultPluginPath), &info) || !info.dli_fname)
        return "Lumor.so";
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(info.dli_fname).parent_path();
    const fs::path candidates[] = {dir / "Lumor.so", dir / LUMOR_GST_TO_PLUGIN_DIR / "Lumor.so"};
    std::error_code ec;
    for (const fs::path& candidate : candidates) {
        if (fs::exists(candidate, ec))
            return candidate.lexically_normal().string();
    }
    return candidates[0].string();
}

std::string PluginPathOf(GstLumorVis* self)
{
    GST_OBJECT_LOCK(self);
    std::string path = self->state->plugin;
    GST_OBJECT_UNLOCK(self);
    return path.empty() ? DefaultPluginPath() : path;
}

void PostError(GstLumorVis* self, const std::string& line)
{
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", line.c_str()), (nullptr));
}

// Starts the plug-in at `size` with the properties as they are now.
bool StartPlugin(GstLumorVis* self, FrameSize size, std::string& error)
{
    State& state = *self->state;
    RenderSession::Setup setup;
    setup.pluginPath = PluginPathOf(self);
    setup.size = size;
    std::string overlay;
    GST_OBJECT_LOCK(self);
    for (int i = 0; i < kSettingCount; ++i) {
        if (state.given[i])
            setup.settings.emplace_back(kSettings[i].key, state.values[i]);
    }
    setup.clockStart = lumor::SeedClockStart(state.seed);
    overlay = state.overlayText;
    GST_OBJECT_UNLOCK(self);
    // The frame asked for and the one drawn ahead of it.
    setup.readbackDepth = 2;
    if (!overlay.empty()) {
        setup.overlay = [overlay, &state](int64_t frame, unsigned width, unsigned height) {
            const int fps = std::max(1, static_cast<int>(std::lround(
                                            static_cast<double>(state.fps.num) / state.fps.den)));
            lumor::DrawRenderTitleCard(frame, fps, width, height, false, overlay);
        };
    }
    state.clockStart = setup.clockStart;
    bool ok = false;
    RenderThread::Get().Run([&] {
        // The player's signals are its own: SDL would make SIGINT and SIGTERM its quit
        // event, which ends the visualization instead of the player.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        state.session.Stop();
        state.ahead = -1;
        state.aheadError.clear();
        ok = state.session.Start(std::move(setup), error);
        // The plug-in shows what stops it drawing (no usable GL device, above all) as it
        // starts, and then draws nothing: that start has failed.
        const std::string shown = ok ? RenderSession::LastMessageBox() : std::string();
        if (!shown.empty()) {
            state.session.Stop();
            error = "the plug-in cannot draw: " + shown;
            ok = false;
        }
    });
    state.size = ok ? size : FrameSize{};
    state.frameBase = 0;
    state.audio.reset();
    return ok;
}

bool Claim(GstLumorVis* self, std::string& error)
{
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    if (g_owner && g_owner != self) {
        error = "another lumorvis is drawing in this process, and the plug-in draws one "
                "visualization at a time";
        return false;
    }
    g_owner = self;
    return true;
}

void Release(GstLumorVis* self)
{
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    if (g_owner == self)
        g_owner = nullptr;
}

bool Start(GstLumorVis* self, std::string& error)
{
    if (!Claim(self, error))
        return false;
    State& state = *self->state;
    // The spectrum's transform is libavutil's, loaded here so that its absence fails the
    // start in one line rather than a frame later.
    if (!lumor::FfmpegLibraries::Load(lumor::FfmpegLibraries::kAvutil, error)) {
        Release(self);
        return false;
    }
    const std::string plugin = PluginPathOf(self);
    state.preferred = lumor::SettingsSize(lumor::PrivatePlugin::UserSettingsPath(plugin));
    if (!StartPlugin(self, state.preferred, error)) {
        Release(self);
        return false;
    }
    return true;
}

void Stop(GstLumorVis* self)
{
    State& state = *self->state;
    RenderThread::Get().Run([&] { state.session.Stop(); });
    state.size = {};
    state.audio.reset();
    Release(self);
}

// A new stretch of audio: the history of the old one is not its past.
void Resync(State& state)
{
    state.needOrigin = true;
    if (state.audio && !state.audio->Empty()) {
        state.frameBase += state.audio->Next();
        state.audio = std::make_unique<FrameAudio>(state.rate, state.fps);
    }
}

// The base class takes its frames' samples from where its last frame began, which draws
// each buffer's last frame again in the next and, where a buffer is not a whole number of
// frames, frames off the grid. So it is handed one frame's samples at a time, on the grid,
// each marked as a new stretch so that it keeps nothing back.
GstFlowReturn Chain(GstPad* pad, GstObject* parent, GstBuffer* buffer)
{
    State& state = StateOf(parent);
    if (!state.audio) {
        gst_buffer_unref(buffer);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (GST_BUFFER_IS_DISCONT(buffer))
        Resync(state);
    if (state.needOrigin) {
        state.origin = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : 0;
        state.needOrigin = false;
    }
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        state.audio->Push(reinterpret_cast<const float*>(map.data),
                          static_cast<int64_t>(map.size / (2 * sizeof(float))));
        gst_buffer_unmap(buffer, &map);
    }
    gst_buffer_unref(buffer);

    while (state.audio && state.audio->Ready()) {
        const int64_t n = state.audio->Next();
        state.audio->Take(state.spectrum, state.samples, state.following);
        const gsize bytes = state.samples.size() * sizeof(float);
        GstBuffer* chunk = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(chunk, 0, state.samples.data(), bytes);
        // Frame n starts n / fps seconds into the grid, as a render's frame n does.
        auto frameStart = [&state](int64_t frame) {
            return state.origin + gst_util_uint64_scale(static_cast<guint64>(frame) *
                                                            static_cast<guint64>(state.fps.den),
                                                        GST_SECOND,
                                                        static_cast<guint64>(state.fps.num));
        };
        const GstClockTime at = frameStart(n);
        const GstClockTime next = frameStart(n + 1);
        GST_BUFFER_PTS(chunk) = at;
        GST_BUFFER_DURATION(chunk) = next - at;
        GST_BUFFER_FLAG_SET(chunk, GST_BUFFER_FLAG_DISCONT);
        state.frame = state.frameBase + n;
        state.failed = false;
        const GstFlowReturn ret = state.baseChain(pad, parent, chunk);
        if (state.failed)
            return GST_FLOW_ERROR;
        if (ret != GST_FLOW_OK)
            return ret;
    }
    return GST_FLOW_OK;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    State& state = StateOf(parent);
    const GstEventType type = GST_EVENT_TYPE(event);
    const gboolean ok = state.baseEvent(pad, parent, event);
    if (type == GST_EVENT_FLUSH_STOP || type == GST_EVENT_SEGMENT)
        Resync(state);
    return ok;
}

// The base class fixes what downstream leaves open at 320x200 and 25 fps; the plug-in's
// own are its settings' size and 60 fps. So downstream's answer is given back with the
// nearest of those first, which the base class then takes.
GstPadProbeReturn PreferSettingsSize(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* result = nullptr;
    gst_query_parse_caps_result(query, &result);
    if (!result || gst_caps_is_empty(result))
        return GST_PAD_PROBE_OK;
    // A peer not yet linked on (a player's bin) takes anything.
    GstCaps* templ = gst_pad_get_pad_template_caps(pad);
    GstCaps* offered = gst_caps_ref(gst_caps_is_any(result) ? templ : result);
    GstCaps* preferred = gst_caps_intersect(offered, templ);
    gst_caps_unref(templ);
    if (gst_caps_is_empty(preferred)) {
        gst_caps_unref(preferred);
        gst_caps_unref(offered);
        return GST_PAD_PROBE_OK;
    }
    preferred = gst_caps_make_writable(gst_caps_truncate(preferred));
    const FrameSize size = StateOf(data).preferred;
    GstStructure* structure = gst_caps_get_structure(preferred, 0);
    gst_structure_fixate_field_nearest_int(structure, "width",
                                           size.width > 0 ? size.width : kDefaultScreenX);
    gst_structure_fixate_field_nearest_int(structure, "height",
                                           size.height > 0 ? size.height : kDefaultScreenY);
    gst_structure_fixate_field_nearest_fraction(structure, "framerate", kDefaultFps, 1);
    preferred = gst_caps_fixate(preferred);
    GstCaps* answer = gst_caps_merge(preferred, offered);
    gst_query_set_caps_result(query, answer);
    gst_caps_unref(answer);
    return GST_PAD_PROBE_OK;
}

gboolean Setup(GstAudioVisualizer* scope)
{
    GstLumorVis* self = GST_LUMOR_VIS(scope);
    State& state = *self->state;
    const FrameSize size{GST_VIDEO_INFO_WIDTH(&scope->vinfo), GST_VIDEO_INFO_HEIGHT(&scope->vinfo)};
    const FrameRate fps{GST_VIDEO_INFO_FPS_N(&scope->vinfo), GST_VIDEO_INFO_FPS_D(&scope->vinfo)};
    const int rate = GST_AUDIO_INFO_RATE(&scope->ainfo);
    if (fps.num <= 0 || fps.den <= 0 || rate <= 0)
        return FALSE;
    // The size is the plug-in's setting, read as it starts: another size starts it anew.
    if (size.width != state.size.width || size.height != state.size.height) {
        std::string error;
        if (!StartPlugin(self, size, error)) {
            PostError(self, error);
            return FALSE;
        }
    }
    if (!state.audio || rate != state.rate || fps.num != state.fps.num ||
        fps.den != state.fps.den) {
        if (state.audio)
            state.frameBase += state.audio->Next();
        state.rate = rate;
        state.fps = fps;
        state.audio = std::make_unique<FrameAudio>(rate, fps);
        state.needOrigin = true;
    }
    return TRUE;
}

std::array<uint8_t, kSpectrumBands> Following(const State& state)
{
    std::array<uint8_t, kSpectrumBands> spectrum;
    std::copy_n(state.following, kSpectrumBands, spectrum.begin());
    return spectrum;
}

gboolean Render(GstAudioVisualizer* scope, GstBuffer*, GstVideoFrame* video)
{
    GstLumorVis* self = GST_LUMOR_VIS(scope);
    State& state = *self->state;
    std::string error;
    bool ok = false;
    RenderThread::Get().Run(
        [&] {
            const int64_t frame = state.frame;
            int width = 0;
            int height = 0;
            int64_t taken = -1;
            auto take = [&] {
                RenderSession::Taken got =
                    state.session.Take(state.rgba, width, height, taken, error);
                if (got == RenderSession::Taken::kNone) {
                    state.session.Flush();
                    got = state.session.Take(state.rgba, width, height, taken, error);
                }
                if (got == RenderSession::Taken::kNone)
                    error = RenderSession::NoPicture(frame);
                return got == RenderSession::Taken::kFrame;
            };
            if (!state.aheadError.empty()) {
                error = state.aheadError;
                return;
            }
            // A frame drawn ahead that is not this one (a late frame skipped, a new stretch of
            // audio) is read and dropped.
            if (state.ahead >= 0 && state.ahead != frame && !take())
                return;
            if (state.ahead != frame &&
                !state.session.Draw(frame, lumor::FrameTime(state.clockStart, frame, state.fps),
                                    state.spectrum, false, error))
                return;
            state.ahead = -1;
            if (!take())
                return;
            if (taken != frame) {
                error = RenderSession::NoPicture(frame);
                return;
            }
            if (width != GST_VIDEO_FRAME_WIDTH(video) || height != GST_VIDEO_FRAME_HEIGHT(video)) {
                error = "the plug-in drew " + std::to_string(width) + "x" + std::to_string(height) +
                        " where " + std::to_string(GST_VIDEO_FRAME_WIDTH(video)) + "x" +
                        std::to_string(GST_VIDEO_FRAME_HEIGHT(video)) + " was negotiated";
                return;
            }
            auto* out = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(video, 0));
            const size_t stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(video, 0));
            const size_t row = static_cast<size_t>(width) * 4;
            for (int y = 0; y < height; ++y)
                std::memcpy(out + y * stride, state.rgba.data() + y * row, row);
            ok = true;
        },
        // The next frame is drawn while the pipeline takes this one on, as a render draws
        // while it encodes: its samples came with this frame's, and the next call finds it.
        [&state, next = state.frame + 1,
         clock = lumor::FrameTime(state.clockStart, state.frame + 1, state.fps),
         spectrum = Following(state)]() {
            if (!state.session.IsRunning() || !state.aheadError.empty())
                return;
            std::string error;
            if (state.session.Draw(next, clock, spectrum.data(), false, error))
                state.ahead = next;
            else
                state.aheadError = error;
        });
    // The base class keeps its lock held when a frame fails, so the failure goes back up
    // from the chain once it has let go; the frame it pushes meanwhile is black.
    if (!ok) {
        PostError(self, error);
        state.failed = true;
        for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(video); ++plane)
            std::memset(GST_VIDEO_FRAME_PLANE_DATA(video, plane), 0,
                        static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(video, plane)) *
                            static_cast<size_t>(GST_VIDEO_FRAME_HEIGHT(video)));
    }
    return TRUE;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    GstLumorVis* self = GST_LUMOR_VIS(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        std::string error;
        if (!Start(self, error)) {
            PostError(self, error);
            return GST_STATE_CHANGE_FAILURE;
        }
    }
    const GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(gst_lumor_vis_parent_class)->change_state(element, transition);
    if (ret == GST_STATE_CHANGE_FAILURE && transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        Stop(self);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        Stop(self);
    return ret;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    State& state = StateOf(object);
    GST_OBJECT_LOCK(object);
    if (id >= kPropFirstSetting && id < kPropSeed) {
        const int i = static_cast<int>(id) - kPropFirstSetting;
        state.values[i] = i == kShapeSetting ? g_value_get_enum(value) : g_value_get_int(value);
        state.given[i] = true;
    } else if (id == kPropSeed) {
        state.seed = g_value_get_uint(value);
    } else if (id == kPropPlugin) {
        const char* path = g_value_get_string(value);
        state.plugin = path ? path : "";
    } else if (id == kPropOverlayText) {
        const char* text = g_value_get_string(value);
        state.overlayText = text ? text : "";
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    State& state = StateOf(object);
    GST_OBJECT_LOCK(object);
    if (id >= kPropFirstSetting && id < kPropSeed) {
        const int i = static_cast<int>(id) - kPropFirstSetting;
        const int v = state.given[i] ? state.values[i] : kSettings[i].fallback;
        if (i == kShapeSetting)
            g_value_set_enum(value, v);
        else
            g_value_set_int(value, v);
    } else if (id == kPropSeed) {
        g_value_set_uint(value, state.seed);
    } else if (id == kPropPlugin) {
        g_value_set_string(value, state.plugin.empty() ? nullptr : state.plugin.c_str());
    } else if (id == kPropOverlayText) {
        g_value_set_string(value, state.overlayText.c_str());
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object)
{
    GstLumorVis* self = GST_LUMOR_VIS(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(gst_lumor_vis_parent_class)->finalize(object);
}

}  // namespace

static void gst_lumor_vis_class_init(GstLumorVisClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstAudioVisualizerClass* visualizer = GST_AUDIO_VISUALIZER_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_READY);
    // Unset, each of the eight keeps the value in the user's settings file.
    for (int i = 0; i < kSettingCount; ++i) {
        const SettingProperty& s = kSettings[i];
        GParamSpec* spec =
            i == kShapeSetting
                ? g_param_spec_enum(s.name, s.name, s.blurb, ShapeType(), s.fallback, flags)
                : g_param_spec_int(s.name, s.name, s.blurb, s.min, s.max, s.fallback, flags);
        g_object_class_install_property(object, kPropFirstSetting + i, spec);
    }
    g_object_class_install_property(
        object, kPropSeed,
        g_param_spec_uint("seed", "seed",
                          "Where the clock starts, which picks the colour pattern, as lumor "
                          "render --seed does",
                          0, G_MAXUINT32, 0, flags));
    g_object_class_install_property(
        object, kPropPlugin,
        g_param_spec_string("plugin", "plugin",
                            "The plug-in (unset: Lumor.so beside this element, then where "
                            "the install puts it)",
                            nullptr, flags));
    g_object_class_install_property(
        object, kPropOverlayText,
        g_param_spec_string("overlay-text", "overlay text",
                            "A title card: this line in the top band for the first 4 seconds "
                            "(empty: none)",
                            "", flags));

    gst_element_class_set_static_metadata(element, "Lumor", "Visualization/Audio",
                                          "Draws the music as a moving landscape with Lumor",
                                          "The Lumor developers");
    gst_element_class_add_static_pad_template(element, &g_sinkTemplate);
    gst_element_class_add_pad_template(element, SourceTemplate());
    gst_type_mark_as_plugin_api(ShapeType(), static_cast<GstPluginAPIFlags>(0));
    element->change_state = ChangeState;
    visualizer->setup = Setup;
    visualizer->render = Render;
}

static void gst_lumor_vis_init(GstLumorVis* self)
{
    self->state = new State();
    State& state = *self->state;
    // The picture covers the whole frame: no shading of the last one under it.
    g_object_set(self, "shader", 0, nullptr);
    GstPad* sink = gst_element_get_static_pad(GST_ELEMENT(self), "sink");
    state.baseChain = GST_PAD_CHAINFUNC(sink);
    state.baseEvent = GST_PAD_EVENTFUNC(sink);
    gst_pad_set_chain_function(sink, Chain);
    gst_pad_set_event_function(sink, SinkEvent);
    gst_object_unref(sink);
    GstPad* src = gst_element_get_static_pad(GST_ELEMENT(self), "src");
    gst_pad_add_probe(src,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_PULL),
                      PreferSettingsSize, self, nullptr);
    gst_object_unref(src);
}

static gboolean PluginInit(GstPlugin* plugin)
{
    GST_DEBUG_CATEGORY_INIT(lumor_vis_debug, "lumorvis", 0, "Lumor visualization");
    return gst_element_register(plugin, "lumorvis", GST_RANK_NONE, GST_TYPE_LUMOR_VIS);
}

// The registration names its package by this macro.
#define PACKAGE "lumor"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, lumor,
                  "Lumor: the music as a moving landscape", PluginInit, LUMOR_VERSION,
                  "Proprietary", "Lumor", "Lumor")
