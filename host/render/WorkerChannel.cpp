/*
 * Turns roles and reports into single lines of JSON and back, and runs the worker's end of the
 * channel. RoleLine pairs with ParseRole and ReportLine with ParseReport, so a key changed in one
 * must change in the other. In a worker, Open reads the role and builds the channel, whose
 * constructor redirects console lines to Send; Send swaps in the user's file names and writes the
 * report. The redirection goes through one process-wide pointer, so only one channel may be live
 * at a time.
 */
#include "host/render/WorkerChannel.h"

#include "host/app/ChildProcess.h"
#include "host/app/Console.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lumor {
namespace {

using Json = nlohmann::json;

// In bytes, as the line is encoded: a name's byte from 0x80 up counts twice.
constexpr size_t kLongestRole = 1 << 16;

// Names are bytes, not always UTF-8: each byte travels as the character of its value,
// so every name comes back as it went.
std::string Encoded(std::string_view bytes)
{
    std::string text;
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // Byte 0xE9 becomes 0xC3 0xA9. The text is then valid UTF-8, which the JSON library
            // demands: its dump() throws on anything else.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// The inverse of Encoded: 0xC3 0xA9 gives back 0xE9. Only the lead bytes 0xC2 and 0xC3 stand for
// values from 0x80 to 0xFF; any other, or one that ends the text, is refused.
bool Decoded(const std::string& text, std::string& bytes)
{
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            bytes += static_cast<char>(((c & 0x03) << 6) | (text[++i] & 0x3F));
        } else {
            return false;  // a character past one byte's values
        }
    }
    return true;
}

// Parsing runs without exceptions: malformed text yields a discarded value, which is not an
// object, so it gives false too.
bool ParseObject(std::string_view line, Json& json)
{
    json = Json::parse(line.begin(), line.end(), nullptr, false);
    return json.is_object();
}

// The type is tested first because the library's get() throws on a mismatch. A whole number is
// accepted for a floating-point field, but 1.5 is refused for an integer one.
template <typename T>
bool Get(const Json& json, const char* key, T& out)
{
    const auto at = json.find(key);
    if (at == json.end())
        return false;
    if constexpr (std::is_same_v<T, std::string>) {
        return at->is_string() && Decoded(at->get<std::string>(), out);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!at->is_number())
            return false;
    } else if (!at->is_number_integer()) {
        return false;
    }
    out = at->get<T>();
    return true;
}

// A worker's messages go to its parent, escaped there as any other line.
WorkerChannel* reporting = nullptr;

}  // namespace

// Without indentation dump() stays on one line and escapes line breaks inside strings, so the
// added newline is the only one and marks the end of the message.
std::string RoleLine(const WorkerRole& role)
{
    Json json = {{"part", role.part},          {"parts", role.parts},
                 {"origin", role.origin},      {"settings", Encoded(role.settings)},
                 {"song", Encoded(role.song)}, {"output", Encoded(role.output)}};
    if (role.tuneSeconds)
        json["tune_seconds"] = *role.tuneSeconds;
    return json.dump() + "\n";
}

// Every key but tune_seconds is required. Parts count from 0, so of 8 the last is 7, and a count
// of 0 is refused as well. After a false return the role may be partly filled.
bool ParseRole(std::string_view line, WorkerRole& role)
{
    Json json;
    double seconds = 0;
    if (!ParseObject(line, json) || !Get(json, "part", role.part) ||
        !Get(json, "parts", role.parts) || !Get(json, "origin", role.origin) ||
        !Get(json, "settings", role.settings) || !Get(json, "song", role.song) ||
        !Get(json, "output", role.output) || role.origin < 0 || role.part >= role.parts)
        return false;
    if (Get(json, "tune_seconds", seconds))
        role.tuneSeconds = seconds;
    return true;
}

std::string ReportLine(const WorkerReport& report)
{
    Json json;
    switch (report.kind) {
    case WorkerReport::Kind::kDrawn: json = {{"drawn", report.drawn}}; break;
    case WorkerReport::Kind::kWarning: json = {{"warning", Encoded(report.line)}}; break;
    case WorkerReport::Kind::kError: json = {{"error", Encoded(report.line)}}; break;
    case WorkerReport::Kind::kDone: json = {{"done", true}}; break;
    }
    return json.dump() + "\n";
}

bool ParseReport(std::string_view line, WorkerReport& report)
{
    Json json;
    if (!ParseObject(line, json) || json.size() != 1)
        return false;
    // The reset leaves `drawn` at 0 for the other kinds, so the final test can refuse only a
    // negative frame count.
    report = {};
    if (Get(json, "drawn", report.drawn))
        report.kind = WorkerReport::Kind::kDrawn;
    else if (Get(json, "warning", report.line))
        report.kind = WorkerReport::Kind::kWarning;
    else if (Get(json, "error", report.line))
        report.kind = WorkerReport::Kind::kError;
    else if (json.contains("done"))
        report.kind = WorkerReport::Kind::kDone;
    else
        return false;
    return report.drawn >= 0;
}

bool WorkerChannel::Open(std::unique_ptr<WorkerChannel>& channel, std::string& error)
{
    channel.reset();
    // The descriptor belongs to this function until the constructor takes it over, hence the close
    // on the failing path.
    const int fd = ChildProcess::TakeParentChannel();
    if (fd < 0)
        return true;
    // The parent writes the role as it starts the worker.
    std::string line;
    WorkerRole role;
    if (!ReadLine(fd, line, kLongestRole) || !ParseRole(line, role)) {
        close(fd);
        error = "the render worker's channel holds no role";
        return false;
    }
    channel.reset(new WorkerChannel(fd, std::move(role)));
    return true;
}

WorkerChannel::WorkerChannel(int fd, WorkerRole role) : fd_(fd), role_(std::move(role))
{
    // Set before the callback is installed, since the callback captures nothing and reaches the
    // channel through this pointer.
    reporting = this;
    SetConsoleReport([](bool failure, const std::string& line) {
        reporting->Send(
            {failure ? WorkerReport::Kind::kError : WorkerReport::Kind::kWarning, 0, line});
    });
}

WorkerChannel::~WorkerChannel()
{
    // The callback goes first, so no console line can reach a null pointer or a closed descriptor.
    SetConsoleReport({});
    reporting = nullptr;
    close(fd_);
}

void WorkerChannel::ShowAs(std::string path, std::string name)
{
    // An empty path would match at every position and keep the loop in Send from ending.
    if (!path.empty() && path != name)
        shownAs_.emplace_back(std::move(path), std::move(name));
}

void WorkerChannel::Send(WorkerReport report)
{
    // The search resumes behind the inserted name, so a name that contains its own path, such as
    // out/a.mp4 for a.mp4, is not replaced again. Pairs apply in the order they were added, each
    // to the result of the one before.
    for (const auto& [path, name] : shownAs_) {
        for (size_t at = report.line.find(path); at != std::string::npos;
             at = report.line.find(path, at + name.size()))
            report.line.replace(at, path.size(), name);
    }
    // A parent that has gone away reads nothing more; the worker is stopped with it.
    WriteAll(fd_, ReportLine(report));
}

}  // namespace lumor
