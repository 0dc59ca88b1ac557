#pragma once

#include <cstdint>

// The recent past of the music: a ring of rows of band levels, newest at writePos.
class SpectrumHistory {
public:
    SpectrumHistory() = default;
    ~SpectrumHistory() { Release(); }
    SpectrumHistory(const SpectrumHistory&) = delete;
    SpectrumHistory& operator=(const SpectrumHistory&) = delete;

    // Rows start at level 0. Needs 1 to 240 bands and at least one row.
    void Allocate(int32_t bandCount, int32_t rowCount);
    // Writes the row at writePos from the first 576-byte channel of the host spectrum.
    void AddFrame(const uint8_t* spectrum);
    void Advance();
    // Age 0 is the row at writePos, age rowCount - 1 the oldest.
    const float* GetRowByAge(int32_t age) const;
    float GetVolume() const { return volume; }
    void Release();

    int32_t GetBandCount() const { return bandCount; }
    int32_t GetRowCount() const { return rowCount; }
    int32_t GetWritePos() const { return writePos; }
    int32_t GetGroupSize() const { return groupSize; }

private:
    int32_t bandCount = 0;
    int32_t rowCount = 0;
    int32_t writePos = 0;
    int32_t groupSize = 1;
    float** rows = nullptr;
    float volume = 0.0f;
};
