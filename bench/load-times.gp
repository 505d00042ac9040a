# SPDX-License-Identifier: MIT
# Clustered bars of the median load time per file and loader, from the
# gnuplot data the benchmarks write: process-times.dat of the process
# benchmark (whole processes, the chart of docs/performance.md) or
# load-times.dat of the in-process load benchmark.
#   gnuplot -e "data='process-times.dat'; output='load-times.svg'" load-times.gp
# An optional chart_title variable replaces the title.
set terminal svg size 900,520 dynamic font "sans,12" background rgb "white"
set output output
if (!exists("chart_title")) chart_title = "Whole process: start, load one file, free, exit (median; lower is better)"
set title chart_title
set ylabel "milliseconds"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set grid ytics
set yrange [0:*]
# One cluster per data row, without the empty slot autoscaling leaves.
rows = system("awk '!/^#/ && !/^file/ { n++ } END { print n }' " . data)
set xrange [-0.5:rows - 0.5]
set key outside bottom center horizontal
set xtics nomirror
columns = system("awk '/^# columns/ { print $3; exit }' " . data)
plot for [i = 2:columns] data using i:xtic(1) title columnheader(i)
