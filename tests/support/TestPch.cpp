// The translation unit that makes the shared test precompiled header.
