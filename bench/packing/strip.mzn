% The shortest strip for a few claims (pieces with their gap to the right and below), each turned
% a quarter turn or not where turns are allowed; whole pixels, as every size the shop prints is.
include "diffn.mzn";
include "lex_less.mzn";

int: n;
int: W;                       % the strip's width with one gap beside it
array[1..n] of int: w;        % claim widths upright (piece + gap)
array[1..n] of int: h;        % claim heights upright
bool: turn;
array[1..n] of bool: same;    % same[i]: piece i is a copy of piece i - 1
set of int: XS;               % the sums of claim sizes of some of the pieces, across and along: some
set of int: YS;               % shortest layout has every piece at such a place (pushed left and up)
int: H = sum(i in 1..n)(max(w[i], h[i]));

array[1..n] of var bool: r;
array[1..n] of var XS: x;
array[1..n] of var YS: y;
array[1..n] of var int: cw = [if r[i] then h[i] else w[i] endif | i in 1..n];
array[1..n] of var int: ch = [if r[i] then w[i] else h[i] endif | i in 1..n];

constraint forall(i in 1..n)(if not turn \/ w[i] == h[i] then r[i] == false else true endif);
constraint forall(i in 1..n)(x[i] + cw[i] <= W);
constraint diffn(x, y, cw, ch);
% Copies can swap places freely; keep only one of each such layout.
constraint forall(i in 2..n where same[i])(lex_less([y[i - 1], x[i - 1]], [y[i], x[i]]));

var 0..H: top = max(i in 1..n)(y[i] + ch[i]);
solve :: seq_search([bool_search(r, input_order, indomain_min),
                     int_search(y, smallest, indomain_min),
                     int_search(x, smallest, indomain_min)]) minimize top;
output ["top=\(top)\n"];
