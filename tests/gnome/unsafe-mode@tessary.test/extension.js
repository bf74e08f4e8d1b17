// Test only: the suite's private Shell answers Eval and Screenshot to its own calls, which the
// Shell otherwise keeps for its own programs.
'use strict';

/* exported init */
function init() {
    return {
        enable() {
            global.context.unsafe_mode = true;
        },
        disable() {
            global.context.unsafe_mode = false;
        },
    };
}
