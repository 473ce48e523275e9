#!/usr/bin/perl
# One line per file and link under ROOT: its path without the first STRIP folders, then "F <md5 of the bytes>" or
# "L <target>"; entries named .quillet* are left out (they are counted apart). With -n it prints instead the number of
# files that have a second name (a link count above 1).
# usage: tree_tally.pl [-n] ROOT STRIP
use strict;
use warnings;
use Digest::MD5;
use File::Find;

my $links = @ARGV && $ARGV[0] eq '-n' ? shift @ARGV : '';
my ($root, $strip) = @ARGV;
exit 0 unless defined $root && -d $root;
$strip //= 0;
my $second = 0;
find(
    {
        no_chdir   => 1,
        preprocess => sub { sort grep { !/^\.quillet/ } @_ },
        wanted     => sub {
            my $path = $File::Find::name;
            return if $path eq $root;
            my @st = lstat $path or return;
            return if -d _;
            if ($links) {
                $second++ if -f _ && $st[3] > 1;
                return;
            }
            my $rel = substr($path, length($root) + 1);
            my @parts = split m{/}, $rel;
            return if @parts <= $strip;
            $rel = join '/', @parts[$strip .. $#parts];
            if (-l _) {
                print "$rel\tL ", (readlink($path) // '?'), "\n";
            } elsif (-f _) {
                my $digest = '?';
                if (open my $fh, '<:raw', $path) {
                    $digest = Digest::MD5->new->addfile($fh)->hexdigest;
                    close $fh;
                }
                print "$rel\tF $digest\n";
            } else {
                print "$rel\tO\n";
            }
        },
    },
    $root
);
print "$second\n" if $links;
