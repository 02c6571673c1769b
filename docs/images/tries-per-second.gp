# Draws tries-per-second.svg from docs/data/tries-per-second.dat; scripts/measure/pictures runs it
# with data, measured and cpu set (the last two read from the data file's header).
set terminal svg size 960,600 dynamic noenhanced font "DejaVu Sans,13" background "white"
set encoding utf8
set datafile missing "?"
set output  # standard output

set title "powledger's tries per CPU-second, per build cap, beside the public kernel's bound" \
  font "DejaVu Sans Bold,15"
set label 1 sprintf("Measured %s on %s;\nmedians of runs alternated with the public kernels (scripts/measure/measure-speeds).", \
  measured, cpu) at screen 0.5, screen 0.05 center font "DejaVu Sans,12"
set bmargin 6
set style data histograms
set style histogram clustered gap 1.5
set style fill solid 0.85 border rgb "#333333"
set boxwidth 0.95
set ylabel "million tries per CPU-second"
set xrange [-0.6:2.6]
set yrange [0:*]
set offsets 0, 0, graph 0.15, 0
set grid ytics lc rgb "#dddddd"
set border 3
set xtics nomirror scale 0
set ytics nomirror
set key top right reverse Left samplen 2

bars = 3.0
gap = 1.5
at(j) = $0 + (j - (bars - 1) / 2) / (bars + gap)
shown(c) = sprintf("%.2f", column(c))
ratio(n, b) = sprintf("%.2f of the bound", n / b)
top(a, b) = valid(7) && b > a ? b : a

plot data using 3:xtic(sprintf("cap %s%s: kernel %s\nbound: %s", strcol(1), strcol(1) eq "avx512" ? " (the default)" : "", strcol(2), strcol(9))) \
       title "the program, output to /dev/null" lc rgb "#3a6ea5", \
     '' using 5 title "the program, output through a pipe read by cat" lc rgb "#8fb3d9", \
     '' using 7 title "the public kernel's bound: half its lane-permutations" lc rgb "#c9c9c9", \
     '' using (at(0)):3:(shown(3)) with labels offset 0,0.7 notitle, \
     '' using (at(1)):5:(shown(5)) with labels offset 0,0.7 notitle, \
     '' using (at(2)):7:(shown(7)) with labels offset 0,0.7 notitle, \
     '' using ($0):(top($3, $7)):(valid(7) ? ratio($3, $7) : "") with labels offset 0,2.2 \
       font "DejaVu Sans Bold,13" notitle
