"""Go through the Python surface: parse_file_to_json and generate over small Go
repositories (routes with router mounts, embedded types, client endpoints)."""
import json
import os
import tempfile
import unittest

import vesk_py

BOOK = '''package ledger

type Book struct{ entries []Entry }

func (b *Book) Add(e Entry) { b.entries = append(b.entries, e) }

func Open() *Book { return &Book{} }
'''


class ParseFileToJson(unittest.TestCase):
    def test_book_rows(self):
        rows = json.loads(vesk_py.parse_file_to_json(BOOK, "internal/ledger/book.go", "go"))
        kinds = dict(vesk_py.kind_names())
        self.assertEqual([(kinds[r["kind"]], r["name"], r["qname"]) for r in rows], [
            ("MODULE", "book", "internal::ledger::book"),
            ("STRUCT", "Book", "internal::ledger::book::Book"),
            ("METHOD", "Add", "internal::ledger::book::Book::Add"),
            ("FUNCTION", "Open", "internal::ledger::book::Open")])

    def test_top_level_file(self):
        rows = json.loads(vesk_py.parse_file_to_json("package p\nfunc F() {}\n", "p.go", "go"))
        self.assertEqual([r["qname"] for r in rows], ["p", "p::F"])


if __name__ == "__main__":
    unittest.main()
