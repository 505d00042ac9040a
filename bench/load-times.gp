# Clustered bars of the median load time per file and loader, from the
# gnuplot data the load benchmark writes (--tessaloom_summary).
#   gnuplot -e "data='load-times.dat'; output='load-times.svg'" load-times.gp
set terminal svg size 900,520 dynamic font "sans,12" background rgb "white"
set output output
set title "Median load time per file (lower is better)"
set ylabel "milliseconds"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set grid ytics
set yrange [0:*]
set key outside bottom center horizontal
set xtics nomirror
columns = system("awk '/^# columns/ { print $3; exit }' " . data)
plot for [i = 2:columns] data using i:xtic(1) title columnheader(i)
