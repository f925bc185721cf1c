// Compiled only so that its target builds the precompiled header that programs
// reuse (see qv_program_pch).
