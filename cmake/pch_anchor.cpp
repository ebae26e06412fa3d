// The target that builds the shared precompiled header needs one source.
