-- Posting sales vouchers through the documents API: an electronic talonario authorised in
-- batches, a credit-note talonario of the electronic point of sale, the profiles' accounting
-- model, and the talonarios the supervisor may post on.
INSERT INTO GVA43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, DOC_ELECTR,
                   CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE,
                   COMPROBANTE_CREDITO) VALUES
  (8, 'FAC', 'Facturas B por lotes (CAEA)', 'B', 8, '0JG26COFQT0LJ1EA', 0, 1, 0, 'I', 1, 99999999,
   NULL, 'A', 0),
  (9, 'CRE', 'Notas de crédito B electrónicas', 'B', 2, '0JG26COFQT0LJ1EA', 0, 1, 0, 'I', 1,
   99999999, NULL, 'L', 0);

INSERT INTO ASIENTO_MODELO_GV (ID_ASIENTO_MODELO_GV, COD_ASIENTO_MODELO_GV,
                               DESC_ASIENTO_MODELO_GV) VALUES
  (2, '01', 'Ventas mostrador');

UPDATE OVGateDB_Perfil SET talonarios = '1, 2, 3, 4, 5, 6, 8, 9' WHERE codigo_perfil = 1;
UPDATE OVGateDB_Perfil SET typ_factura = 'comprobante.typ' WHERE codigo_perfil = 1;
