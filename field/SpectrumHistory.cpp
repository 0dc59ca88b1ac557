/*
 * Averages the host's spectrum bytes into bands and keeps the latest rows in a ring. AddFrame
 * overwrites the row at writePos without moving on; the caller turns that row into history with
 * Advance. Ages count back from writePos, so right after Advance, age 0 is the oldest row until
 * AddFrame refills it.
 */
#include "field/SpectrumHistory.h"

#include <cassert>

void SpectrumHistory::Allocate(int32_t bands, int32_t rowTotal)
{
    assert(bands >= 1 && bands <= 240 && "every band needs at least one spectrum byte");
    assert(rowTotal >= 1);
    // Release loops over the old rowCount, so it must run before the new one is stored.
    Release();
    bandCount = bands;
    rowCount = rowTotal;
    writePos = 0;
    rows = new float*[rowCount];
    for (int32_t row = 0; row < rowCount; ++row)
        rows[row] = new float[bandCount]();  // rows not yet written read as silence
    // 48 bands give 480 / 48 - 1 = 9 bytes each; 240 give 1, and more would give 0, by which
    // AddFrame would divide.
    groupSize = 480 / bandCount - 1;
}

void SpectrumHistory::AddFrame(const uint8_t* spectrum)
{
    if (!rows)
        return;
    float* levels = rows[writePos];
    float sum = 0.0f;
    for (int32_t band = 0; band < bandCount; ++band) {
        levels[band] = 0.0f;
        const uint8_t* group = spectrum + band * groupSize;
        for (int32_t j = 0; j < groupSize; ++j)
            levels[band] += static_cast<float>(group[j]);
        levels[band] /= static_cast<float>(groupSize);
        sum += levels[band] * 100.0f;
    }
    volume = sum / static_cast<float>(bandCount);
}

void SpectrumHistory::Advance()
{
    if (++writePos == rowCount)
        writePos = 0;
}

const float* SpectrumHistory::GetRowByAge(int32_t age) const
{
    assert(rows && age >= 0 && age < rowCount);
    int32_t index = writePos - age;
    if (index < 0)
        index += rowCount;
    return rows[index];
}

void SpectrumHistory::Release()
{
    if (rows) {
        for (int32_t row = 0; row < rowCount; ++row)
            delete[] rows[row];
        delete[] rows;
        rows = nullptr;
    }
}
