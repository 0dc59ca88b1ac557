// A contact sheet of a render's frames, written to its file when the render has finished.
#pragma once

#include "host/app/FrameRange.h"
#include "host/render/FrameSink.h"
#include "host/video/ContactSheet.h"

#include <memory>
#include <string>

namespace lumor {

// Passes a render's frames on to a ContactSheet. Frames are renumbered from the start of the
// range: with a first frame of 100, frame 130 goes in as 30.
class ContactSheetSink : public FrameSink {
public:
    ContactSheetSink(std::string path, FrameRange range, int fps)
        : path_(std::move(path)), range_(range), fps_(fps)
    {}

    bool Take(int64_t frame, const uint8_t* rgba, int width, int height, std::string&) override
    {
        // Made with the first frame, because the picture's size is not known before. If no frame
        // arrives there is no sheet, and Finish() returns false.
        if (!sheet_)
            sheet_ = std::make_unique<ContactSheet>(range_.last - range_.first, fps_, width, height,
                                                    range_.first);
        if (sheet_->Wants(frame - range_.first))
            sheet_->Add(frame - range_.first, rgba);
        return true;
    }
    bool Finish(std::string& error) override { return sheet_ && sheet_->Write(path_, error); }

private:
    std::string path_;
    FrameRange range_;
    int fps_;
    std::unique_ptr<ContactSheet> sheet_;
};

}  // namespace lumor
