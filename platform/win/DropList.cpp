/*
 * Keeps the file lists of dropped files and serves them through the Win32 drag functions. A handle
 * is the address of a DropList owned by one shared vector, so lookups compare addresses and never
 * dereference the handle itself. A list lives from Create until DragFinish, after which queries on
 * its handle return 0.
 */
#include "DropList.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace lw {

namespace {

std::vector<std::unique_ptr<DropList>>& Drops()
{
    // Allocated once and not deleted, so the vector stays usable while other static objects are
    // destroyed at exit.
    static auto* drops = new std::vector<std::unique_ptr<DropList>>();
    return *drops;
}

}  // namespace

HDROP DropList::Create(std::vector<std::string> files)
{
    auto drop = std::make_unique<DropList>();
    drop->files = std::move(files);
    HDROP handle = reinterpret_cast<HDROP>(drop.get());
    Drops().push_back(std::move(drop));
    return handle;
}

DropList* DropList::Find(HDROP drop)
{
    for (const auto& entry : Drops())
        if (reinterpret_cast<HDROP>(entry.get()) == drop)
            return entry.get();
    return nullptr;
}

void DropList::Free(HDROP drop)
{
    auto& drops = Drops();
    drops.erase(std::remove_if(drops.begin(), drops.end(),
                               [drop](const std::unique_ptr<DropList>& d) {
                                   return reinterpret_cast<HDROP>(d.get()) == drop;
                               }),
                drops.end());
}

}  // namespace lw

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size)
{
    const lw::DropList* list = lw::DropList::Find(drop);
    if (list == nullptr)
        return 0;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(list->files.size());
    if (index >= list->files.size())
        return 0;
    const std::string& name = list->files[index];
    if (file == nullptr || size == 0)
        return static_cast<UINT>(name.size());
    // One byte is kept for the terminator: a size of 5 and the name abcdefg store abcd and return
    // 4.
    const size_t copied = std::min<size_t>(name.size(), size - 1);
    std::memcpy(file, name.data(), copied);
    file[copied] = '\0';
    return static_cast<UINT>(copied);
}

void DragFinish(HDROP drop)
{
    lw::DropList::Free(drop);
}
