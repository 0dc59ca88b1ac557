/*
 * Keeps a bounded map of players by name and picks whose line is shown. Update merges partial news
 * into an entry, numbering starts from a rising counter; NowPlaying compares those numbers, and
 * Remove forgets the entry with its number.
 */
#include "host/desktop/PlayerRoster.h"

namespace lumor {

std::string PlayerRoster::Line(const std::string& artist, const std::string& title)
{
    if (artist.empty() || title.empty())
        return artist.empty() ? title : artist;
    return artist + " \u2013 " + title;
}

void PlayerRoster::Update(const std::string& player, std::optional<bool> playing,
                          std::optional<std::string> line)
{
    auto found = players_.find(player);
    if (found == players_.end()) {
        if (players_.size() >= kMaxPlayers)
            return;
        found = players_.emplace(player, Player{}).first;
    }
    Player& entry = found->second;
    if (playing) {
        // Just the change from stopped to playing takes a new number: A starts (1), B starts (2),
        // and A repeating "playing" leaves B latest.
        if (*playing && !entry.playing)
            entry.since = ++starts_;
        entry.playing = *playing;
    }
    if (line)
        entry.line = std::move(*line);
}

void PlayerRoster::Remove(const std::string& player)
{
    players_.erase(player);
}

std::string PlayerRoster::NowPlaying() const
{
    const Player* latest = nullptr;
    for (const auto& [name, player] : players_) {
        if (player.playing && (!latest || player.since > latest->since))
            latest = &player;
    }
    return latest ? latest->line : std::string();
}

}  // namespace lumor
