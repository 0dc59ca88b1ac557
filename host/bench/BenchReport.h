// The figures of a bench run as they are measured, for --json: "section.row.figure" =
// value at the top, and the play rows' figures by size under "play".
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace lumor {

class BenchReport {
public:
    void Add(const std::string& key, double value);
    // The play object: {"1280x720": {"fps": ..., ...}, ...}, sizes in the order measured.
    void Play(const std::string& size, const std::string& key, double value);

    // The whole report, or nothing: written beside `path` and renamed over it.
    bool Write(const std::string& path, std::string& error) const;

    const nlohmann::ordered_json& Json() const { return json_; }

private:
    nlohmann::ordered_json json_ = nlohmann::ordered_json::object();
    nlohmann::ordered_json play_ = nlohmann::ordered_json::object();
};

}  // namespace lumor
