## -*- texinfo -*-
## @deftypefn {} {@var{msg} =} message (@var{identifier}, @dots{})
## A message of the catalogue, by its identifier, with the values that fill its holes.
## @code{error (@var{msg})} raises it and @code{warning (@var{msg})} issues it, both under
## its identifier; @code{getString (@var{msg})} answers its text.
##
## Octave has no message catalogue of its own; this one holds the messages that the
## module Quarvelin raises: the singular-matrix warning of its linear solve and the
## loop-overflow error of its counted loops.
## @end deftypefn

classdef message
  properties (SetAccess = private)
    Identifier = "";
    Arguments = {};
  endproperties

  methods
    function msg = message (identifier, varargin)
      if (nargin < 1 || ! ischar (identifier))
        error ("message: IDENTIFIER must be a character row");
      endif
      msg.Identifier = identifier;
      msg.Arguments = varargin;
    endfunction

    ## The text of the message, its holes filled in order.
    function text = getString (msg)
      switch (msg.Identifier)
        case "Coder:MATLAB:singularMatrix"
          text = "Matrix is singular to working precision.";
        case "Coder:toolbox:int_forloop_overflow"
          text = sprintf (["The loop variable of class %s might overflow on the last ", ...
                           "iteration of the for loop. This could lead to an infinite loop."],
                          msg.argument (1));
        otherwise
          error ("Octave:undefined-function", "message: no message '%s' in the catalogue",
                 msg.Identifier);
      endswitch
    endfunction

    function error (msg)
      builtin ("error", struct ("message", getString (msg), "identifier", msg.Identifier));
    endfunction

    ## Issued without the "called from" lines, which would name this method.
    function warning (msg)
      backtrace = builtin ("warning", "query", "backtrace");
      builtin ("warning", "off", "backtrace");
      unwind_protect
        builtin ("warning", msg.Identifier, "%s", getString (msg));
      unwind_protect_cleanup
        builtin ("warning", backtrace.state, "backtrace");
      end_unwind_protect
    endfunction
  endmethods

  methods (Access = private)
    function value = argument (msg, k)
      if (k <= numel (msg.Arguments))
        value = msg.Arguments{k};
      else
        value = "";
      endif
    endfunction
  endmethods
endclassdef
