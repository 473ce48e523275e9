#!/usr/bin/perl
# The other user's side of race_attacks.sh: each act is one system call (no process per act), so the attacker reacts
# within microseconds of what the job does. Every act that took effect adds a byte to TALLY.
#   chase TALLY link|fifo TARGET PATH...  waits for each PATH to appear (the job's items arrive in this order), then
#                                         after 0-2 ms plants a link to TARGET (or a FIFO) at the next PATH
#   swap TALLY TARGET PATH...             again and again: each PATH removed and made a link to TARGET
#   adopt TALLY TARGET FIRST DIR...       waits for the folder FIRST, then makes each DIR with a, b, c inside and
#                                         links to TARGET in them (f22, f33, ...)
#   redirect TALLY TARGET DIR...          again and again: each DIR that is a folder renamed DIR.x, a link to TARGET
#                                         put in its place
#   toggle TALLY TARGET DIR...            again and again: each DIR renamed, a link to TARGET put in its place for a
#                                         moment, the folder put back
use strict;
use warnings;
use POSIX qw(mkfifo);
use Time::HiRes qw(usleep);

my ($mode, $tally, @args) = @ARGV;
open(my $out, '>>', $tally) or die "tally: $!";
$out->autoflush(1);
sub took { syswrite($out, 'x') if $_[0]; }
sub there { return lstat($_[0]) ? 1 : 0; }

if ($mode eq 'chase') {
    my ($kind, $target, @paths) = @args;
    for my $i (0 .. $#paths - 1) {
        1 until there($paths[$i]);
        usleep(int(rand(2000)));
        took($kind eq 'fifo' ? mkfifo($paths[$i + 1], 0644) : symlink($target, $paths[$i + 1]));
    }
    sleep 1000;
} elsif ($mode eq 'swap') {
    my ($target, @paths) = @args;
    while (1) {
        for my $p (@paths) {
            unlink $p;
            took(symlink($target, $p));
        }
    }
} elsif ($mode eq 'adopt') {
    my ($target, $first, @dirs) = @args;
    1 until there($first);
    for my $d (@dirs) {
        took(mkdir $d);
        for my $s ('a', 'b', 'c') {
            mkdir "$d/$s";
            symlink($target, "$d/$s/f$_$_") for 1 .. 9;
        }
    }
    sleep 1000;
} elsif ($mode eq 'redirect') {
    my ($target, @dirs) = @args;
    while (1) {
        for my $d (@dirs) {
            next unless -d $d && !-l $d;
            took(rename($d, "$d.x") && symlink($target, $d));
        }
    }
} elsif ($mode eq 'toggle') {
    my ($target, @dirs) = @args;
    while (1) {
        for my $d (@dirs) {
            next unless rename($d, "$d.real");
            took(symlink($target, $d));
            unlink $d;
            rename("$d.real", $d);
        }
    }
} else {
    die "unknown mode $mode";
}
