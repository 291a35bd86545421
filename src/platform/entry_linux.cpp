// The shared library on Linux runs on the in-process stand-in, which starts
// empty: no registry key and no device.
