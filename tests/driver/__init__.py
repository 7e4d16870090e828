"""What the program's window tests and benchmarks share: the X display
(x11), program folders and the steps cases take in them (program), fixture
tracks and the recorded stream (sound), and the case runner (cases). Run
with tests/ on PYTHONPATH (CTest sets it; bench/bench_program.sh too)."""
