update t set a='it''s :not' , b=:b -- :comment
/* :block */ , c=x::text, d="q:uoted", e=:e