// The shared library is built from the core library as a whole.
