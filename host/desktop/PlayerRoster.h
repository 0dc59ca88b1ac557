// The other players on the desktop as their properties tell them, and the one whose
// track the picture names: the one playing, the latest to start when several are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace lumor {

class PlayerRoster {
public:
    // A bus full of players is not followed past this many.
    static constexpr size_t kMaxPlayers = 64;

    // "artist – title" (an en dash), the one alone that is there, or empty.
    static std::string Line(const std::string& artist, const std::string& title);

    // What a message of `player` told; absent what it did not. A player first heard of
    // joins the roster.
    void Update(const std::string& player, std::optional<bool> playing,
                std::optional<std::string> line);
    void Remove(const std::string& player);
    bool Has(const std::string& player) const { return players_.count(player) > 0; }

    // The line of the player that started playing last; empty when none plays.
    std::string NowPlaying() const;

private:
    struct Player {
        bool playing = false;
        uint64_t since = 0;  // when it last started playing, on the roster's own count
        std::string line;
    };
    std::map<std::string, Player> players_;
    uint64_t starts_ = 0;
};

}  // namespace lumor
