# fish completion for Benchmark_KELVA, kelva-solve, kelva-calibrate,
# kelva-run and kelva-check: their options, kelva-calibrate's commands and
# the words an option takes. Installed once per program (fish loads a
# command's file when it is first completed); each copy completes all five.

for program in Benchmark_KELVA kelva-solve
    complete -c $program -f -l help -d 'print the help and exit'
    complete -c $program -f -l version -d 'print the version and exit'
end

# kelva-calibrate: a calibration, or one of its commands.
set -l commands compare history summarize probe
complete -c kelva-calibrate -f -n "not __fish_seen_subcommand_from $commands" -a "$commands"
set -l runs "not __fish_seen_subcommand_from compare history probe"
complete -c kelva-calibrate -f -n $runs -l precision -r -d 'stop once within P percent'
complete -c kelva-calibrate -f -n $runs -l max-runs -r -d 'at most M runs'
complete -c kelva-calibrate -f -n $runs -l runs -r -d 'exactly N runs'
complete -c kelva-calibrate -f -n $runs -l json -d 'the record instead of the report'
complete -c kelva-calibrate -F -n $runs -l record -r -d 'the record to FILE as well'
complete -c kelva-calibrate -F -n $runs -l append -r -d 'the record as a line of FILE'
complete -c kelva-calibrate -f -n $runs -l note -r -d 'a note for the record'
set -l top "not __fish_seen_subcommand_from $commands"
complete -c kelva-calibrate -f -n $top -l check -d 'is the machine ready?'
complete -c kelva-calibrate -f -n $top -l help -d 'print the help and exit'
complete -c kelva-calibrate -f -n $top -l version -d 'print the version and exit'
set -l comparing "__fish_seen_subcommand_from compare history"
complete -c kelva-calibrate -f -n $comparing -l margin -r -d 'the same speed within P percent'
complete -c kelva-calibrate -f -n $comparing -l format -r -a 'text markdown csv json'
complete -c kelva-calibrate -f -n "__fish_seen_subcommand_from compare" -l fail-if-slower -r
complete -c kelva-calibrate -F -n "__fish_seen_subcommand_from history" -l svg -r -d 'the chart'

# kelva-run: its options, then after -- the command.
complete -c kelva-run -f -l nurses -r -d 'the problem size'
complete -c kelva-run -F -l calibration -r -d 'a calibration record or log'
complete -c kelva-run -F -l report -r -d "Benchmark_KELVA's report"
complete -c kelva-run -f -l ms -r -d "the benchmark's milliseconds"
complete -c kelva-run -F -l record -r -d "the run's record"
complete -c kelva-run -f -l wall -d 'wall time instead of CPU time'
complete -c kelva-run -f -l grace -r -d 'from TERM to KILL'
complete -c kelva-run -f -l any-host -d "another machine's calibration"
complete -c kelva-run -f -l adjust -d "the limit at the machine's speed"
complete -c kelva-run -f -l print-limit -d 'print the limit and run nothing'
complete -c kelva-run -f -l help -d 'print the help and exit'
complete -c kelva-run -f -l version -d 'print the version and exit'

# kelva-check: calibrations and runs' records.
complete -c kelva-check -F -l calibration -r -d 'a calibration record or log'
complete -c kelva-check -f -l any-host-ok -d "runs on another machine's calibration"
complete -c kelva-check -f -l format -r -a 'text markdown csv json'
complete -c kelva-check -f -l speed-margin -r -d 'flag a speed beyond P percent'
complete -c kelva-check -f -l help -d 'print the help and exit'
complete -c kelva-check -f -l version -d 'print the version and exit'
