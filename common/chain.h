// The C records the public headers chain through `pNext`: freeing a chain
// and appending to one.
#pragma once

#include <cstdlib>

namespace velm {

// Frees every record of the chain with free(), each after `release` has
// freed what the record owns.
template <typename Node, typename Release>
void free_chain(Node *node, Release release) {
    while (node) {
        Node *next = node->pNext;
        release(node);
        std::free(node);
        node = next;
    }
}

template <typename Node>
void free_chain(Node *node) {
    free_chain(node, [](Node *) {});
}

// Appends a record at the end of the chain.
template <typename Node>
void append_to_chain(Node **list, Node *node) {
    while (*list) list = &(*list)->pNext;
    *list = node;
}

}  // namespace velm
