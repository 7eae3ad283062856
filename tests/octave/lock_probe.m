## A parameter value whose conversion to double is Octave code: it records whether the module
## in quarvelin_simulate is locked, and the first time it finds it locked it unlocks it with
## the module's own "sf_mex_unlock".
classdef lock_probe
  properties
    value = 0;
  endproperties
  methods
    function probe = lock_probe (value)
      probe.value = value;
    endfunction
    function answer = double (probe)
      global quarvelin_lock_probe_seen
      locked = mislocked ("quarvelin_simulate");
      quarvelin_lock_probe_seen(end+1) = locked;
      if (locked && sum (quarvelin_lock_probe_seen) == 1)
        quarvelin_simulate ("sf_mex_unlock");
      endif
      answer = probe.value;
    endfunction
  endmethods
endclassdef
