// The translation unit that the build's precompiled headers are made for.
