/* A library that only forwards its exports (listed in its .def) to the platform stand-in. */
int quarvelinForwarder;
