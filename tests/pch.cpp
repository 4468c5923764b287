// Precompiled headers shared by the tests.
