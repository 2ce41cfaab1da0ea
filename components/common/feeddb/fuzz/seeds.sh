#!/bin/sh
# Seed files: small databases of 512-byte pages with the feed tables' kinds of
# rows, one of them spilling onto overflow pages, and one with rows deleted.
cd "$1" || exit 1
rm -f items.db freed.db
sqlite3 items.db "PRAGMA page_size=512; CREATE TABLE rssitem(id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, n INTEGER, r REAL, b BLOB);
WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 40)
INSERT INTO rssitem SELECT NULL, 'Video ' || i, i * 1000003, i / 3.0, randomblob(i) FROM k;
INSERT INTO rssitem VALUES(NULL, printf('%.2000c', 'x'), -1, 0.5, NULL);"
cp items.db freed.db
sqlite3 freed.db "DELETE FROM rssitem WHERE id % 3 = 0;"
