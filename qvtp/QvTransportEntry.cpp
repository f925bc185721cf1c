// Entry points of the transport library.
