#pragma once
#include "platform/core/Weak.h"

#include <algorithm>
#include <vector>

namespace core {

// Several delegates of one object, none owned: each is added once, a destroyed one is skipped.
// A walk runs over a snapshot, so a delegate may add or remove delegates while it is being told.
template <typename P>
class WeakList {
public:
    void add(const Weak<P> &item)
    {
        if (!item || std::find(m_items.begin(), m_items.end(), item) != m_items.end())
            return;
        m_items.push_back(item);
    }
    // Removes `item` and every entry whose object is gone.
    void remove(const P *item)
    {
        std::erase_if(m_items, [&](const Weak<P> &w) { return !w || w.get() == item; });
    }
    // Calls `f` with each live delegate; stops as soon as `alive()` answers false (a delegate
    // destroyed the owner of the list).
    template <typename F, typename Alive>
    void forEach(F &&f, Alive &&alive) const
    {
        const auto snapshot = m_items;
        for (const auto &w : snapshot) {
            if (!alive())
                return;
            if (P *p = w.get())
                f(p);
        }
    }

private:
    std::vector<Weak<P>> m_items;
};

} // namespace core
