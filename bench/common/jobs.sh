# Sourced by the bench scripts before they build: JOBS, the compiler jobs their build uses (and
# scripts/build reads), min(processors, 4) unless set, so that a bench's build never takes the
# whole machine it is about to judge.
bench_processors=$(nproc)
export JOBS=${JOBS:-$(( bench_processors < 4 ? bench_processors : 4 ))}
