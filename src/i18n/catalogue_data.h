#pragma once
#include <cstddef>

namespace i18n {

// One catalogue row as compiled in; `en` is null for the keys that have a Turkish text only.
struct CatalogueEntry {
    const char* key;
    const char* en;
    const char* tr;
};

extern const CatalogueEntry kCatalogueEntries[];
extern const std::size_t kCatalogueSize;

}  // namespace i18n
