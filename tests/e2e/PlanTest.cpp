// lumor plan: the parts it prints cover the render's frames exactly once, begin on the
// video's runs, and read the same as text and as JSON.
#include "LumorProcess.h"

#include "host/audio/DemoTune.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <sstream>
#include <variant>

namespace {

// One part of the plan as either output gives it. `last` is exclusive, one past the part's final
// frame, so a part of frames 0 to 239 holds 0 and 240. The defaulted comparison is exact for the
// doubles too, which is what lets the text and JSON plans be compared as whole lists.
struct Part {
    int64_t index = 0;
    int64_t first = 0;
    int64_t last = 0;
    double start = 0;
    double end = 0;
    bool operator==(const Part&) const = default;
};

// Empty output gives an empty list, which the caller's check on the number of parts then catches.
// A malformed line is reported but still added, so the count stays that of the printed lines.
std::vector<Part> ParseLines(const std::string& out)
{
    std::vector<Part> parts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        Part part;
        char colon = 0;
        std::istringstream fields(line);
        // For "0 0:240 0.000 4.000", reading `first` stops at the colon, the char takes it, and
        // `last` goes on with 240.
        fields >> part.index >> part.first >> colon >> part.last >> part.start >> part.end;
        std::string rest;
        // The order matters: `fields` is tested before the attempt to read `rest`, which must fail
        // and so leaves the stream failed. A line with a sixth field is refused here.
        EXPECT_TRUE(fields && colon == ':' && !(fields >> rest)) << "not a plan line: " << line;
        parts.push_back(part);
    }
    return parts;
}

// Just enough JSON to read a plan back: objects, arrays, strings without escapes, numbers.
struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;
// The accessors don't convert: asking for another kind of value throws std::bad_variant_access,
// and a missing key throws std::out_of_range, so a plan of the wrong form fails the test instead
// of reading as zero. A default Json holds null, which the reader itself never produces.
struct Json {
    std::variant<std::nullptr_t, double, std::string, JsonArray, JsonObject> value;
    double Number() const { return std::get<double>(value); }
    const std::string& Text() const { return std::get<std::string>(value); }
    const JsonArray& Array() const { return std::get<JsonArray>(value); }
    const Json& operator[](const std::string& key) const
    {
        return std::get<JsonObject>(value).at(key);
    }
    bool Has(const std::string& key) const { return std::get<JsonObject>(value).count(key) > 0; }
};

// A recursive descent reader: Read calls itself for each member and element, and `at_` only moves
// forward over the text. Each token skips the blanks before it, so ReadDocument has only the
// trailing ones left to skip before it checks that nothing follows.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}
    // Throws on anything that is not one whole JSON value.
    Json ReadDocument()
    {
        Json json = Read();
        Blanks();
        if (at_ != text_.size())
            throw std::runtime_error("text after the value at " + std::to_string(at_));
        return json;
    }

private:
    void Blanks()
    {
        // std::isspace is undefined for negative values, which a plain char can hold, hence the
        // cast.
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    void Expect(char c)
    {
        Blanks();
        if (at_ >= text_.size() || text_[at_] != c)
            throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(at_));
        ++at_;
    }
    // Looks ahead without consuming the character, though it does skip blanks. The caller still
    // has to take it with Expect or String.
    bool Next(char c)
    {
        Blanks();
        return at_ < text_.size() && text_[at_] == c;
    }
    std::string String()
    {
        Expect('"');
        const size_t end = text_.find('"', at_);
        // Without a backslash the second find gives npos, the largest size_t, which is never below
        // `end`. One before the closing quote is refused, since an escaped quote would otherwise
        // end the string too early.
        if (end == std::string::npos || text_.find('\\', at_) < end)
            throw std::runtime_error("bad string at " + std::to_string(at_));
        std::string s = text_.substr(at_, end - at_);
        at_ = end + 1;
        return s;
    }
    Json Read()
    {
        Blanks();
        if (Next('{')) {
            Expect('{');
            JsonObject object;
            // An object that is still empty marks the first member, which has no comma before it.
            // A trailing comma is refused: after it String finds "}" where it needs a quote. If a
            // key comes twice, the later value wins.
            while (!Next('}')) {
                if (!object.empty())
                    Expect(',');
                std::string key = String();
                Expect(':');
                object[key] = Read();
            }
            Expect('}');
            return {object};
        }
        if (Next('[')) {
            Expect('[');
            JsonArray array;
            while (!Next(']')) {
                if (!array.empty())
                    Expect(',');
                array.push_back(Read());
            }
            Expect(']');
            return {array};
        }
        if (Next('"'))
            return {String()};
        size_t used = 0;
        // Whatever is left must be a number. std::stod throws on words such as true or null, and
        // `used` tells how many characters it took, so reading resumes right behind them.
        const double number = std::stod(text_.substr(at_), &used);
        at_ += used;
        return {number};
    }
    // A reference, not a copy: the string must outlive the reader.
    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace

// Each request is run twice, as text and with --json. The text plan is checked against the
// expected frames, then the JSON plan against the text one.
TEST(E2ePlan, PartsCoverEveryFrameOnceAndBeginOnTheVideosRuns)
{
    LumorProcess lumor;
    // 7.3 s: 438 frames at 60 fps, 175 at 24, neither a whole number of runs.
    lumor::AudioClip tune = lumor::SynthesizeDemoTune(7.3, 44100);
    WriteWav(lumor.Dir() / "odd.wav", tune.Interleaved(), tune.SampleRate());
    struct Case {
        std::vector<std::string> args;
        int64_t first, last;  // the whole render
        int64_t run;          // frames in a run
        size_t parts;
    };
    // A run is four seconds of frames, so 1200 frames at 60 fps make five runs of 240. With
    // --seconds 8 a part takes two runs, which gives three parts, the last with one run. The 438
    // frames of odd.wav make two runs, the second with only 198 frames, so asking for three parts
    // still gives two.
    const Case cases[] = {
        {{"--parts", "4"}, 0, 1200, 240, 4},
        {{"--parts", "1"}, 0, 1200, 240, 1},
        {{"--seconds", "8"}, 0, 1200, 240, 3},
        {{"--seconds", "5"}, 0, 1200, 240, 5},    // 5 s is nearer one run than two
        {{"--seconds", "0.5"}, 0, 1200, 240, 5},  // at least one run
        {{"--seconds", "1:00"}, 0, 1200, 240, 1},
        {{"--parts", "8", "--fps", "25"}, 0, 500, 100, 5},  // more parts than runs
        {{"odd.wav", "--parts", "3"}, 0, 438, 240, 2},
        {{"odd.wav", "--parts", "3", "--fps", "24"}, 0, 175, 96, 2},
        {{"odd.wav", "--seconds", "4"}, 0, 438, 240, 2},
        {{"odd.wav", "--parts", "5", "--fps", "1"}, 0, 7, 4, 2},
        {{"--parts", "7", "--frames", "100:1000", "--fps", "30"}, 100, 1000, 120, 7},
        {{"--parts", "2", "--start", "3", "--duration", "10"}, 180, 780, 240, 2},
        {{"--parts", "3", "--frames", "5"}, 0, 5, 240, 1},
        {{"--parts", "100000", "--frames", "3:9", "--fps", "1"}, 3, 9, 4, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"plan"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string name;
        for (const std::string& arg : c.args)
            name += arg + " ";
        SCOPED_TRACE(name);
        const LumorResult text = lumor.Run(args);
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_EQ(text.err, "");
        const std::vector<Part> parts = ParseLines(text.out);
        ASSERT_EQ(parts.size(), c.parts) << text.out;
        // Holds for every case above: 240 gives 60 fps, 96 gives 24 and 4 gives 1. A new case must
        // keep `run` at four times its rate.
        const int fps = static_cast<int>(c.run / 4);
        // The frame where the next part has to begin. Starting at the render's first frame and
        // ending at its last, with each part picking up where the one before stopped, proves that
        // every frame is covered once.
        int64_t next = c.first;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].index, static_cast<int64_t>(i));
            EXPECT_EQ(parts[i].first, next) << "a gap or an overlap before part " << i;
            EXPECT_LT(parts[i].first, parts[i].last);
            // Runs are counted from the render's first frame, not from frame 0: for 100:1000 with
            // runs of 120, parts may begin at 100, 220, 340 and so on.
            EXPECT_EQ((parts[i].first - c.first) % c.run, 0) << "part " << i << " is off the runs";
            // The tolerance is half a millisecond, for times printed to three decimals: 175 frames
            // at 24 fps last 7.29167 s, and 7.292 is within it.
            EXPECT_NEAR(parts[i].start, static_cast<double>(parts[i].first) / fps, 0.0005);
            EXPECT_NEAR(parts[i].end, static_cast<double>(parts[i].last) / fps, 0.0005);
            next = parts[i].last;
        }
        EXPECT_EQ(next, c.last);

        args.push_back("--json");
        const LumorResult json = lumor.Run(args);
        ASSERT_EQ(json.exitCode, 0) << json.err;
        Json plan;
        ASSERT_NO_THROW(plan = JsonReader(json.out).ReadDocument()) << json.out;
        EXPECT_EQ(plan["fps"].Number(), fps);
        EXPECT_EQ(plan["run_frames"].Number(), c.run);
        EXPECT_EQ(plan["frames"].Text(), std::to_string(c.first) + ":" + std::to_string(c.last));
        std::vector<Part> fromJson;
        for (const Json& part : plan["parts"].Array()) {
            // The reader holds numbers as doubles, so the frame numbers are cast back. The JSON
            // key "end" fills Part::last, as both are exclusive.
            fromJson.push_back({static_cast<int64_t>(part["index"].Number()),
                                static_cast<int64_t>(part["first"].Number()),
                                static_cast<int64_t>(part["end"].Number()),
                                part["start_seconds"].Number(), part["end_seconds"].Number()});
            EXPECT_FALSE(part.Has("last")) << "the end is exclusive: not a last frame";
            EXPECT_EQ(part["frames"].Text(), std::to_string(fromJson.back().first) + ":" +
                                                 std::to_string(fromJson.back().last));
        }
        // No tolerance here: the seconds in both outputs must read as the very same doubles, so
        // they have to be rounded alike.
        EXPECT_EQ(fromJson, parts);
    }
}

// A request that can't be met exits with 2, a sound file that is absent or unreadable with 1.
// Either way there is one line of error and nothing on standard output, so a script never takes
// half a plan for a whole one.
TEST(E2ePlan, BadRequestsFailWithOneLine)
{
    LumorProcess lumor;
    lumor::AudioClip tune = lumor::SynthesizeDemoTune(2.0, 48000);
    WriteWav(lumor.Dir() / "short.wav", tune.Interleaved(), tune.SampleRate());
    // It begins with the RIFF tag, so looking at the first four bytes alone would not be enough to
    // refuse it.
    WriteFile(lumor.Dir() / "noise.wav", "RIFF not really a wave file");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // short.wav lasts 2 s, 120 frames at the default 60 fps, so 100:121 runs one frame past its
    // end and --start 3 begins beyond it.
    const Case cases[] = {
        {{"plan"}, 2},
        {{"plan", "--parts", "2", "--seconds", "4"}, 2},
        {{"plan", "--parts", "0"}, 2},
        {{"plan", "--seconds", "0"}, 2},
        {{"plan", "--parts", "2", "--frames", "10", "--start", "1"}, 2},
        {{"plan", "short.wav", "--parts", "2", "--frames", "100:121"}, 2},
        {{"plan", "short.wav", "--parts", "2", "--start", "3"}, 2},
        {{"plan", "short.wav", "short.wav", "--parts", "2"}, 2},
        {{"plan", "--parts", "2", "--size", "800x600"}, 2},
        {{"plan", "absent.wav", "--parts", "2"}, 1},
        {{"plan", "noise.wav", "--parts", "2"}, 1},
    };
    for (const Case& c : cases) {
        const LumorResult result = lumor.Run(c.args);
        std::string name;
        for (const std::string& arg : c.args)
            name += arg + " ";
        EXPECT_EQ(result.exitCode, c.exitCode) << name << result.err;
        EXPECT_EQ(result.out, "") << name;
        EXPECT_EQ(result.ErrLines(), 1) << name << result.err;
    }
}
