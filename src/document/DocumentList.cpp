// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/DocumentList.h"

#include <cstdio>

namespace {

// Next code point of UTF-8 text at i (advancing i); a byte that does not
// start a valid sequence counts as itself.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
    // Reading through unsigned char keeps bytes of 0x80 and above positive where char is signed,
    // so the range tests below hold.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    // C0 and C1 could only begin overlong forms and F5 and above would pass U+10FFFF, so they get
    // 0 like ASCII and stray continuation bytes.
    const std::size_t extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    // The second test catches a sequence cut off by the end of the text, before any byte past it
    // is read.
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return c;
    }
    // The shifted mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
    // bytes. C3 89 gives 3, then 3 << 6 | 9 = 0xC9.
    char32_t cp = c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read afresh
            // as a possible start.
            ++i;
            return c;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    return cp;
}

char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    // 0xD7 is the multiplication sign, which has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;    // Latin-1
    if (c == 0x178) return 0xFF;                               // Y with diaeresis
    if (c >= 0x100 && c <= 0x137 && c != 0x130) return c | 1;  // Latin Extended-A pairs
    // Here the capitals are the odd values (0x139 pairs with 0x13A), so the c | 1 of the
    // neighbouring ranges would fold nothing.
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

bool DocumentList::SameTextIgnoringCase(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (FoldCase(NextCodePoint(a, i)) != FoldCase(NextCodePoint(b, j))) return false;
    // Both texts must be used up, or a text would equal any longer one that begins with it.
    return i == a.size() && j == b.size();
}

DocumentList::DocumentList() = default;

DocumentList::~DocumentList() = default;

Document* DocumentList::Open(const std::string& path) {
    // An empty path matches no document, so opening one creates a new document each time.
    if (Document* found = FindByPath(path)) return found;
    return Create(path);
}

Document* DocumentList::Create(const std::string& path) {
    std::string name;
    // Ends because the list is finite: with "Untitled 1" and "Untitled 3" open, n stops at 2.
    for (int n = 1;; ++n) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "Untitled %d", n);
        if (!FindByName(buffer)) {
            name = buffer;
            break;
        }
    }
    Entry entry;
    entry.document = std::make_unique<Document>(nextId_++);
    entry.document->SetPath(path);
    entry.document->SetName(name);
    if (factory_) {
        // The factory sees the document with its path and name set, but not yet in the list.
        entry.viewState = factory_(*entry.document);
        entry.document->SetViewState(entry.viewState.get());
    }
    entries_.push_back(std::move(entry));
    // The document lives on the heap, so this pointer stays valid when entries_ grows or shifts,
    // until Close.
    return entries_.back().document.get();
}

void DocumentList::Close(Document* document) {
    int index = IndexOf(document);
    if (index < 0) return;
    // The entry leaves the list first, then its view state goes, then the document.
    Entry entry = std::move(entries_[static_cast<std::size_t>(index)]);
    entries_.erase(entries_.begin() + index);
    entry.document->SetViewState(nullptr);
    entry.viewState.reset();
    entry.document.reset();
}

Document* DocumentList::At(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].document.get();
}

// Compares addresses only and never reads through the argument, so Close can pass it a pointer to
// a document already gone.
int DocumentList::IndexOf(const Document* document) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].document.get() == document) return static_cast<int>(i);
    return -1;
}

Document* DocumentList::FindById(int id) const {
    for (const Entry& e : entries_)
        if (e.document->GetId() == id) return e.document.get();
    return nullptr;
}

Document* DocumentList::FindByPath(const std::string& path) const {
    if (path.empty()) return nullptr;
    for (const Entry& e : entries_)
        if (SameTextIgnoringCase(e.document->GetPath(), path)) return e.document.get();
    return nullptr;
}

Document* DocumentList::FindByName(const std::string& name) const {
    for (const Entry& e : entries_)
        if (SameTextIgnoringCase(e.document->GetName(), name)) return e.document.get();
    return nullptr;
}
