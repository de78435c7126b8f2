// libobjstore.so is made of the subsystem libraries linked whole: the current
// store (store/), text object files (text/) and the storage engine (engine/).
// This file only gives the shared library a translation unit of its own.
