// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/Document.h"
#include "document/DocumentViewState.h"

// The open documents, in the order they were opened, each with its view
// state. Gives every document a number (never reused while the program runs)
// and new ones the display name "Untitled %d". GUI thread only.
class DocumentList {
public:
    using ViewStateFactory = std::function<std::unique_ptr<DocumentViewState>(Document&)>;

    DocumentList();
    ~DocumentList();
    DocumentList(const DocumentList&) = delete;
    DocumentList& operator=(const DocumentList&) = delete;

    // The GUI makes each document's view state through this; without a
    // factory (command line, tests) documents have none.
    void SetViewStateFactory(ViewStateFactory factory) { factory_ = std::move(factory); }

    // The open document with this path (letter case ignored), or a new empty
    // document for it named "Untitled n" with the smallest free n.
    Document* Open(const std::string& path);
    // Always a new empty document for path, even when one with that path is
    // open: for the short-lived documents of range saves and joins, which
    // must never take over the user's open document.
    Document* Create(const std::string& path);
    // Deletes the document (its list and history let go of their sources)
    // and its view state. Ignored for a document that is not in the list.
    void Close(Document* document);

    Document* At(int index) const;
    int IndexOf(const Document* document) const;
    Document* FindById(int id) const;
    // Null for an empty path; letter case is ignored.
    Document* FindByPath(const std::string& path) const;
    // By display name; letter case is ignored.
    Document* FindByName(const std::string& name) const;
    int Count() const { return static_cast<int>(entries_.size()); }

    // Compares two UTF-8 texts ignoring letter case (ASCII, Latin-1,
    // Latin Extended-A, Greek and Cyrillic letters).
    static bool SameTextIgnoringCase(const std::string& a, const std::string& b);

private:
    struct Entry {
        std::unique_ptr<Document> document;
        std::unique_ptr<DocumentViewState> viewState;
    };
    ViewStateFactory factory_;
    int nextId_ = 1;
    std::vector<Entry> entries_;
};
