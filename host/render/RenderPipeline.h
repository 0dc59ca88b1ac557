// A render as its request asks: checked before the first frame, its song read, its frames
// drawn in this process or by workers, and its output whole or not there at all.
#pragma once

#include "host/render/RenderRequest.h"
#include "host/render/RenderSong.h"

#include <optional>
#include <string>
#include <vector>

namespace lumor {

class FrameSink;

// Renders `song` as `request` (checked) asks, and returns the exit code after the one line
// of a failure. `extra` sinks take every frame beside the output; they need the frames in
// this process, so with them the render draws here, in the video's runs all the same.
int RunRender(const RenderRequest& request, RenderSong song,
              const std::vector<FrameSink*>& extra = {});

// The songs of a folder or a list (request.audioPath), each rendered to OUTDIR/NAME.EXT by
// a render of its own with the other options; one song's failure stops none of the others.
int RenderSongs(const RenderRequest& request);

}  // namespace lumor
