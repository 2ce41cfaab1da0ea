#pragma once
// What the SQLite result code of a failed write says about the store.

namespace feeddb {

// The write was refused for its own row (a constraint or trigger, a value of
// the wrong type or size): the store is sound and the next row may still go
// in. Any other failure (a full disk, an I/O error, a transaction SQLite
// gave up, a closed connection) is the store's, and what follows it in the
// same batch would not be kept either.
bool refused_for_its_row(int code);

}
